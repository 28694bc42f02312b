"""A script that needs the item named on its command line, for peers_check.py."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import peers  # noqa: E402

peers.need(sys.argv[1])
print("ran")
