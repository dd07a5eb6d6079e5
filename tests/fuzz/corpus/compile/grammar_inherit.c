// Inheritance: inherit statements with modifiers and calls through ::.
#pragma strict_types

inherit "base";
inherit "/base2";
inherit "/lib/object";

string describe() {
    return "derived from " + ::describe() + " and " + base::describe();
}

string kind() { return object::describe_object(); }

int twice() { return query_counter() * 2 + base2::query_counter(); }
