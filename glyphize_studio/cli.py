"""The `glyphize-studio` command: one subcommand per module of commands/.

Each command module defines ``add_parser(subparsers)`` and ``run(args)``,
and imports what it needs inside ``run``, so that building the parser stays
cheap for every command.
"""
import argparse
import importlib
import sys
import traceback
from types import ModuleType
from typing import Dict, List, NoReturn, Optional

from .errors import StudioError

PROG = "glyphize-studio"
# Module names under glyphize_studio/commands/, in the order of the help.
COMMANDS = ["places", "draw", "batch", "serve"]


def _version() -> str:
    """The installed distribution's version, from its metadata."""
    from importlib.metadata import PackageNotFoundError, version

    try:
        return version("glyphize")
    except PackageNotFoundError:  # run from a source tree that was never installed
        return "(not installed)"


class _VersionAction(argparse.Action):
    """--version, with the version read from the metadata only when asked
    for (that look-up costs every other command a tenth of a second)."""

    def __call__(self, parser: argparse.ArgumentParser, namespace: argparse.Namespace, values: object,
                 option_string: Optional[str] = None) -> None:
        print("%s %s" % (PROG, _version()))
        parser.exit()


def _commands() -> Dict[str, ModuleType]:
    return {name: importlib.import_module("glyphize_studio.commands." + name) for name in COMMANDS}


class StudioParser(argparse.ArgumentParser):
    """Usage errors in the one form of all the command's errors."""

    def error(self, message: str) -> "NoReturn":
        self.print_usage(sys.stderr)
        self.exit(2, "%s: error: %s\n" % (PROG, message))


def build_parser(commands: Dict[str, ModuleType]) -> argparse.ArgumentParser:
    parser = StudioParser(
        prog=PROG,
        description="Draw the glyphize emblem for a town, a local birth time and a name.",
    )
    parser.add_argument("--debug", action="store_true", help="show the traceback of a failure")
    parser.add_argument("--version", action=_VersionAction, nargs=0,
                        help="show program's version number and exit")
    subparsers = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=StudioParser)
    subparsers.required = True
    for module in commands.values():
        module.add_parser(subparsers)
    return parser


def fail(message: str) -> None:
    print("%s: error: %s" % (PROG, message), file=sys.stderr)


def main(argv: Optional[List[str]] = None) -> int:
    commands = _commands()
    parser = build_parser(commands)
    try:
        args = parser.parse_args(argv)
    except SystemExit as exit:  # argparse: 2 for a usage error, 0 for --help
        return exit.code if isinstance(exit.code, int) else 2
    try:
        return commands[args.command].run(args)
    except StudioError as err:
        if args.debug:
            traceback.print_exc()
        fail(str(err))
        return err.exit_code
    except KeyboardInterrupt:
        fail("interrupted")
        return 130
    except ImportError as err:  # installed without its extra
        if args.debug:
            traceback.print_exc()
        fail("%s; the studio's packages come with: pip install \"glyphize[studio]\"" % err)
        return 1
    except Exception as err:  # a fault of ours: one line, the traceback on --debug
        if args.debug:
            traceback.print_exc()
        fail("unexpected %s: %s (run with --debug for the traceback)" % (type(err).__name__, err))
        return 1


if __name__ == "__main__":
    sys.exit(main())
