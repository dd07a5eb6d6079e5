#!/usr/bin/env python3
"""add_action and the command parser: verb flags, the order commands are
tried in, changing commands from a command function, command(), commands(),
query_verb() and living objects."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("commands")
