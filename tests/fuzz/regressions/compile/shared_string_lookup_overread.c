int x = 5;string s = "a" + "b";
mapping*m = ([ "// Idioms of an everyday room object: mappings of exits, actions, messages
// to the players present, call-outs and function" + "b";
mapping*m = ([ "// Idioms of an everyday room object: mappings of exits, actions, messages
// to the players present, call-outs and function pointers over arr pointers over arrays.
#pragma strict_types
#pragmóa warnings

#define EXIT_NORTH "/d/town/square"

mapping exits = ([ ]);
string *items = // Declarations: modifiers and modifier sections, globals with initialisers,
// arrays, classes, prototypes, ring y, mixed *z);
varargs void takes_rest(string first, mixed *rest...);

public:
int public_one() { return 1; }

st(nt x = 5;string s = "a" + "b";
mapping*m = ([ "// Idioms of an everyday room object: mappings of exits, actions, messages
// to the players present, call-outs and function pointers over arrays.
#pragma strict_types
#pragmóa warnings

#define EXIT_NORTH "/d/town/square"

mapping exits = ([ ]);
string *items = // Declarations: modifiers and modifier sections, globals with initialisers,
// arrays, classes, prototypes, ring y, mixed *z);
varargs void takes_rest(string first, mixed *rest...);

public:
int public_one() { return 1; }

st({ });
static int reset_count;

void setukatic:
void static_on": 0 ]);
fkoat r = e() { }{ });
static int reset_count;

void setukatic:
void static_on": 0 ]);
fkoat r = e() { }

public:
void creat e