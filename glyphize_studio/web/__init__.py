"""The web page of the studio: `glyphize-studio serve`."""
