// Created by alice.
int ping() { return 1; }
