"""The subcommands of `glyphize-studio`, one module each (see cli.COMMANDS)."""
