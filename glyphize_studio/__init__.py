"""glyphize studio: the person's way to the glyphize emblem.

Places by name, local clock times, real names, PNG output. The drawing itself
is always the extension module's: this package only prepares its arguments
(see extension.py, the one module that calls it).
"""
