"""Code the tests share: sizes, the plain-Python model, stand-ins, helpers."""
