// A shared record of what the test objects were asked to do, in order.
string *entries = ({ });

void add(string entry) { entries += ({ entry }); }
string *query() { return entries; }
void clear() { entries = ({ }); }
