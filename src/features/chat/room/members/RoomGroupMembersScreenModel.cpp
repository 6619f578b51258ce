/*
 * Sets up the members screen for one room. open() finds the resolver above this object, takes the
 * current client from its Matrix, and gives a new view model a provider for the room and a
 * function that looks up texts. This object is the parent of both the texts and the view model.
 * The view model property is null until open() succeeds, which can happen only once per object.
 */
#include "RoomGroupMembersScreenModel.h"

#include "Matrix.h"
#include "MatrixClient.h"
#include "ResolverScope.h"
#include "RoomGroupMembersViewModel.h"
#include "Texts.h"

#include <QPointer>

namespace quelt::room {

RoomGroupMembersScreenModel::RoomGroupMembersScreenModel(QObject *parent) : QObject(parent) {}

RoomGroupMembersScreenModel::~RoomGroupMembersScreenModel() = default;

QObject *RoomGroupMembersScreenModel::viewModel() const { return m_viewModel; }

bool RoomGroupMembersScreenModel::open(const QString &roomId)
{
    Resolver *resolver = ResolverScope::find(this);
    // A second call returns false and keeps the first view model, even for another room.
    if (!resolver || m_viewModel || roomId.isEmpty())
        return false;
    const auto matrix = resolver->resolveOrNull<Matrix>();
    if (!matrix || matrix->clientNames().isEmpty() || !matrix->client())
        return false;
    // Plain texts are properties of the texts object, texts with an argument
    // (a name or a count) its methods.
    QPointer<Texts> catalog(new Texts(this));
    // A string argument goes to the method as QString, other valid ones as qint64. A key without a
    // matching property or method comes back as it is.
    auto texts = [catalog](const QString &key, const QVariant &arg) {
        if (!catalog)
            return key;
        const QByteArray name = key.toLatin1();
        if (!arg.isValid()) {
            const QVariant value = catalog->property(name.constData());
            return value.isValid() ? value.toString() : key;
        }
        QString out;
        const bool done = arg.typeId() == QMetaType::QString
                              ? QMetaObject::invokeMethod(catalog.data(), name.constData(), Qt::DirectConnection,
                                                          Q_RETURN_ARG(QString, out), Q_ARG(QString, arg.toString()))
                              : QMetaObject::invokeMethod(catalog.data(), name.constData(), Qt::DirectConnection,
                                                          Q_RETURN_ARG(QString, out), Q_ARG(qint64, arg.toLongLong()));
        return done ? out : key;
    };
    m_viewModel = new RoomGroupMembersViewModel(
        std::make_unique<RoomGroupMembersProvider>(*matrix->client(), roomId), texts, this);
    emit viewModelChanged();
    return true;
}

} // namespace quelt::room
