// The simplest room of the demo world, preloaded at start-up.
string short_description = "An empty room";

string query_short() { return short_description; }
