#!/usr/bin/env python3
"""Living names: set_living_name, find_living, find_player, living, livings,
named_livings and hidden living objects."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("living")
