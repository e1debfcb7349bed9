"""Tests of the glyphize_studio package."""
