#pragma once

#include <QString>

// The build number of this program: what the update check compares a manifest with, what the
// "NEW" badges are measured against and what reports name. Read as a base-10 integer where
// builds are compared.
inline QString appBuildNumber()
{
    return QStringLiteral("2026110201");
}
