#!/usr/bin/env python3
"""Calls between objects: call_other by object and by name, arguments,
previous_object, origin, and what static and private functions allow."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("calls")
