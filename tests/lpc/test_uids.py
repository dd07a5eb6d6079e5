#!/usr/bin/env python3
"""User ids: the master's creator_file, the root and backbone rules, seteuid,
export_uid, and loading or cloning without an effective user id."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("uids")
