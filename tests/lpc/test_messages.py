#!/usr/bin/env python3
"""say, tell_room, shout, tell_object and message: who hears what."""

import lpc_runner

CASES = [
    "say_skips_speaker", "say_exclude_object", "say_exclude_array",
    "say_reaches_living_room", "say_too_long", "tell_room_all", "tell_room_exclude",
    "tell_room_number", "tell_room_by_name", "tell_room_missing", "shout_needs_environment",
    "tell_object_efun", "message_to_room", "message_exclude",
]

if __name__ == "__main__":
    lpc_runner.main("messages", CASES)
