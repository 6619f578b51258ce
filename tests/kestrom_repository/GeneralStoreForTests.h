#pragma once

// A general store in a temporary folder, initialised, for files that also
// include the hub's headers (which cannot include the store's own).

#include <memory>

namespace quelt::kestrom {
class GeneralStorageService;
}

namespace quelt::kestrom::test {

class GeneralStoreForTests {
public:
    GeneralStoreForTests();
    ~GeneralStoreForTests();
    GeneralStorageService &store();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace quelt::kestrom::test
