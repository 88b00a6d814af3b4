"""Commands run as a user who may only read: under root, the user nobody (setpriv)."""

import os

NOBODY = 65534


def as_reader(*argv):
    """The command run as a user who may only read the files of the tests."""
    if os.geteuid() != 0:
        return list(argv)
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", *argv]
