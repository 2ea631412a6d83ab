// petrinet_plain: the simulator firing by the definition alone (the plain
// binding search and RemoveMarked, no transition skipped), to check the
// shortcuts of petrinet against.
#include "net/net.h"
#include "net/transition.h"

int main() {
    g_plainFiring = true;
    return RunSimulator();
}
