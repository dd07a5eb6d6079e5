/* Builds on src_base: query_hp() doubles the inherited value, and boost() heals 6 in all. */
inherit "src_base";

int level = 2;

int query_hp() { return ::query_hp() * level; }

void boost() {
    heal(5);
    src_base::heal(1);
}
