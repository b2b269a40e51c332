#pragma once
// The texts a rule or a standard prefix covering a number may be stored as,
// bound to a read of one fixed shape, "column IN (slots)": a slot for every
// text of the longest number, the ones left over NULL, which nothing equals.
// One statement is kept for every number.
#include "protocol/validity.h"
#include "store/database.h"

#include <string>
#include <vector>

namespace hbs::server::store {

constexpr int CoveringSlots = 2 * proto::MaxDigits - 1;

inline std::string coveringTextSlots() {
    std::string list = "?";
    for (int i = 1; i < CoveringSlots; ++i) list += ", ?";
    return list;
}

// `first` (the device the read is about), then the slots; none when the
// number has no digits.
inline std::vector<Bind> coveringTextBinds(int64_t first, const QString& number) {
    const QStringList texts = proto::coveringRuleTexts(number);
    std::vector<Bind> binds;
    if (texts.isEmpty()) return binds;
    binds.reserve(CoveringSlots + 1);
    binds.emplace_back(first);
    for (qsizetype i = 0; i < texts.size() && i < CoveringSlots; ++i) binds.emplace_back(texts[i]);
    while (binds.size() < size_t(CoveringSlots) + 1) binds.emplace_back(nullptr);
    return binds;
}

}  // namespace hbs::server::store
