#!/usr/bin/env python3
"""Moving objects with the init calls of a meeting, environments and
inventories, present() with ids and numbered ids, and destructing an
environment."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("inventory")
