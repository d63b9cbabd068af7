// Picks a request's parameter text (the query, or the body of a POST) and decodes the
// Name, Msg and Col form values, all in place in the receive buffer.
#pragma once

#include "http/request.h"

// Cuts the query off `uri` and returns the parameter text, or nullptr.
char* SelectParameters(Request& request);

// Fills `form` from `text` (nullptr leaves it empty). Pairs end at '&', CR or LF.
void ParseForm(char* text, FormFields& form);

// '+' and %xy decoding in place; the result is never longer than the input.
void UrlDecode(char* text);
