// Linked into a test fake on purpose: a reference to a function that no library defines, so that
// loading the fake with immediate binding fails.
extern "C" void kvStandinAbsentEverywhere(void);

__attribute__((used)) void kvStandinCallAbsent() {
    kvStandinAbsentEverywhere();
}
