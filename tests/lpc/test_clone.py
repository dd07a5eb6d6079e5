#!/usr/bin/env python3
"""Cloning: clone numbers, clonep, cloning a clone, creation arguments,
children, objects(), destructed objects and reload_object."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("clone")
