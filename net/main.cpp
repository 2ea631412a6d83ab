// petrinet: simulates the coloured Petri net described in ./petrinet1.txt.
#include "net/net.h"

int main() { return RunSimulator(); }
