#include "ViewModelProvider.h"

#include "CustomWidgetModel.h"
#include "ResolverScope.h"
#include "ViewModelFactories.h"

#include <QLoggingCategory>

#include <QQmlEngine>

namespace quelt {

namespace {
Q_LOGGING_CATEGORY(lcViewModels, "quelt.viewmodels", QtWarningMsg)
}

ViewModelProvider::ViewModelProvider(QObject *parent) : QObject(parent) {}

ViewModelProvider::~ViewModelProvider() { release(); }

void ViewModelProvider::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged();
    if (m_complete)
        build();
}

void ViewModelProvider::componentComplete()
{
    m_complete = true;
    build();
}

void ViewModelProvider::release()
{
    if (!m_viewModel)
        return;
    QObject *old = m_viewModel;
    m_viewModel = nullptr;
    if (auto *model = qobject_cast<CustomWidgetModel *>(old))
        model->dispose();
    delete old;
}

void ViewModelProvider::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    emit errorStringChanged();
}

void ViewModelProvider::build()
{
    release();
    if (m_name.isEmpty()) {
        emit viewModelChanged();
        return;
    }
    try {
        Resolver *resolver = ResolverScope::find(this);
        if (!resolver)
            throw NoResolverError();
        auto factories = resolver->resolve<ViewModelFactories>();
        std::unique_ptr<QObject> model = factories->create(m_name, *resolver);
        if (!model)
            throw std::runtime_error("the factory made no view model");
        model->setParent(this);
        QQmlEngine::setObjectOwnership(model.get(), QQmlEngine::CppOwnership);
        m_viewModel = model.release();
        setError(QString());
        if (auto *custom = qobject_cast<CustomWidgetModel *>(m_viewModel.data()))
            custom->init();
    } catch (const std::exception &e) {
        const QString error = QStringLiteral("Cannot build the view model \"%1\": %2")
                                  .arg(m_name, QString::fromUtf8(e.what()));
        setError(error);
        qCCritical(lcViewModels).noquote() << error;
    }
    emit viewModelChanged();
}

} // namespace quelt
