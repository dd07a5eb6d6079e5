// Created by alice.
int ping() { return 1; }
function pointer() { return (: ping :); }
