// Created by bob; can give up its effective id.
void drop_euid() { seteuid(0); }
int try_load(string file) { load_object(file); return 1; }
function pointer() { return (: drop_euid :); }
