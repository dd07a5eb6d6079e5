/* Expands plain, two-argument and token-pasting macros, then picks text through conditional
   branches. */
#define X 42
#define ADD(a,b) ((a)+(b))
#define CAT(a,b) a##b
/* Expands to 42 ((1)+(2)) xy. */
X ADD(1, 2) CAT(x,y)
#undef X
#ifdef X
no
#elif defined(ADD) && ADD(1,1) == 2
yes
#else
no
#endif
#if 0
#error hidden
#endif
