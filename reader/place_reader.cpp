// Place declarations: name, type name, and the initial tokens as uncompiled text.
#include "net/output.h"
#include "net/place.h"
#include "reader/net_file.h"
#include "reader/readers.h"
#include "reader/tokenizer.h"
#include "types/type.h"

bool ParsePlaceDecl() {
    Next();
    const std::string name = g_lexeme;
    // A repeated name is reported, not rejected: the later place takes the name.
    if (FindSymbol(g_netNames, name) != nullptr) WriteLine(name + " : place/transition name redefined");
    const int32_t index = static_cast<int32_t>(g_places.size());
    g_netNames[name] = Symbol{SYM_PLACE, index};

    Place* place = new Place();
    place->SetName(name);
    place->SetIndex(index);
    place->SetLine(g_lineNo);
    Next();
    place->SetTypeName(g_lexeme);
    place->SetInitText(std::string(g_input));
    g_places.push_back(place);
    return true;
}
