#include "chat/moderation_texts.h"

#include <sys/socket.h>

std::string NoRuleReason(std::string_view given, PrefixRead read, const AddressPrefix& network) {
    const RecordText text(given, 64);
    const std::string wanted = PrefixText(network);
    switch (read) {
        case PrefixRead::HostBitsSet: return FormattedString(kHostBitsSet, {text.text, wanted.c_str()});
        case PrefixRead::WholeFamily:
            return FormattedString(kWholeFamily, {text.text, network.family == AF_INET ? "IPv4" : "IPv6",
                                            wanted.c_str()});
        case PrefixRead::Read:
        case PrefixRead::NoPrefix: break;
    }
    return FormattedString(kNoAddress, {text.text});
}

