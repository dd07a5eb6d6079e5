#!/usr/bin/env python3
"""Moving objects with the init calls of a meeting, environments and
inventories, present() with ids and numbered ids, and destructing an
environment."""

import lpc_runner

CASES = [
    "init_order", "init_order_living_room", "init_stops_when_moved_away",
    "environment_and_inventory", "deep_inventory", "first_and_next_inventory",
    "move_inside_itself", "move_by_name_loads", "move_missing_destination",
    "present_numbered", "present_finds_environment", "present_object",
    "destruct_moves_inventory_out", "destruct_without_environment",
    "environment_of_destructed",
]

if __name__ == "__main__":
    lpc_runner.main("inventory", CASES)
