// User ids: interned records, one per distinct id text, shared by every
// object that carries that id as its uid or euid.  The root and backbone
// uids are the two the master names; the driver gives no other id a meaning.
#pragma once

struct object;

struct userid {
  char *name;  // shared string
};

extern userid *root_uid;
extern userid *backbone_uid;

void init_uids();
userid *add_uid(const char *name);
userid *set_root_uid(const char *name);
userid *set_backbone_uid(const char *name);
// Orders records by the identity of their shared names.
int uidcmp(const void *a, const void *b);
// The initial ids of a new object (the master's creator_file decides); may
// destruct the object and raise an error.  Returns 1.
int give_uid_to_object(object *ob);

void f_seteuid();
void f_geteuid();
void f_getuid();
void f_export_uid();
