/*
 * Builds a JSON-backed general store in a temporary folder and waits for its init() in the
 * constructor, keeping folder, containers and store together in that order because each needs the
 * one before.
 */
#include "GeneralStoreForTests.h"

#include <GeneralStorageService.h>
#include <JsonContainer.h>

#include "Await.h"

#include <QTemporaryDir>

namespace quelt::kestrom::test {

struct GeneralStoreForTests::Parts {
    QTemporaryDir folder;
    json::JsonContainerStore containers{folder.path()};
    GeneralStorageService store{containers};
};

GeneralStoreForTests::GeneralStoreForTests() : m_parts(std::make_unique<Parts>())
{
    quelt::test::await(m_parts->store.init());
}

// Defined here because the unique_ptr can delete Parts only where the type is complete.
GeneralStoreForTests::~GeneralStoreForTests() = default;

GeneralStorageService &GeneralStoreForTests::store() { return m_parts->store; }

} // namespace quelt::kestrom::test
