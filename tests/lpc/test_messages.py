#!/usr/bin/env python3
"""say, tell_room, shout, tell_object and message: who hears what."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("messages")
