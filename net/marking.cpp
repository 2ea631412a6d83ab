// The marking report: every place with its held tokens.
#include <cstdio>
#include <sstream>

#include "net/net.h"
#include "net/output.h"
#include "net/place.h"

void WriteMarking() {
    WriteLine("=====");
    std::ostringstream line;
    for (const Place* place : g_places) {
        // The one stream serves every place, so the previous place's text has to be emptied first.
        line.str("");
        line << place->GetName() << ": ";
        place->Print(line);
        WriteLine(line.view());
    }
}

void PrintMarking() {
    WriteMarking();
    int c = 0;
    // End of input also ends the wait, so a closed standard input cannot hang the run.
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
}
