/* A tiny shared object for the loader tests: one exported name. */
int vorel_test_module_answer(void) { return MODULE_ANSWER; }
