// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>

#include "platform/Translate.h"

namespace vz {

QtTranslations::QtTranslations(const std::string& language)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const std::string& candidate : LanguageCandidates(language)) {
        if (qtbase_.load(QStringLiteral("qtbase_") + QString::fromStdString(candidate), folder)) {
            loaded_ = QCoreApplication::installTranslator(&qtbase_);
            break;
        }
    }
    // Set here rather than left to Qt's catalog: the direction must hold
    // before the first window is built, and also where Qt has no catalog.
    if (!language.empty())
        QGuiApplication::setLayoutDirection(QLocale(QString::fromStdString(language)).textDirection());
}

QtTranslations::~QtTranslations()
{
    if (loaded_)
        QCoreApplication::removeTranslator(&qtbase_);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

} // namespace vz
