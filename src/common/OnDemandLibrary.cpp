#include "OnDemandLibrary.h"

#include <QFileInfo>
#include <QLibrary>

OnDemandLibrary loadOnDemand(const char *env, const QString &name, int version)
{
    OnDemandLibrary out;
    const QString own = qEnvironmentVariable(env);
    auto *lib = own.isEmpty() ? new QLibrary(name, version) : new QLibrary(own);
    out.file = own.isEmpty() ? QStringLiteral("lib%1.so.%2").arg(name).arg(version) : own;
    // Its functions may be in use until the very end (a records thread).
    lib->setLoadHints(QLibrary::PreventUnloadHint);
    if (lib->load()) {
        out.library = lib;
        return out;
    }
    out.error = lib->errorString();
    // A file named on purpose that is there but does not load is not a
    // package to install; the system's own name not found is.
    out.absent = own.isEmpty() || !QFileInfo::exists(own);
    delete lib;
    return out;
}
