"""Recorded network interactions for record-and-replay tests."""
