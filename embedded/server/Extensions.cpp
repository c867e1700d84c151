/*
 * Implements the process-wide module registry. It is built on first use with the core views
 * already in it; modules then add views, procedures, constants, commands and hooks, and the engine
 * looks them up by name. Names of views, procedures and constants are stored lower case without a
 * leading "sys.", and lookups strip the same prefix, so "SYS.V$LOG" and "v$log" find the same
 * entry. Command texts are compared exactly as given.
 */
#include "Internal.h"

namespace emb {

void installCoreViews(Extensions &ext); // SysViews.cpp

// Keys in values are upper case, so the name is upper-cased first. A name that is absent gives a
// default-constructed Value.
Value ProcArgs::value(const QString &name) const
{
    return values.value(name.toUpper());
}

bool ProcArgs::given(const QString &name) const
{
    return passed.value(name.toUpper(), false);
}

bool sessionHasAccess(const Session &session, Access access)
{
    // Public objects, SYSDBA or SYSOPER sessions and DBA holders pass every check. Otherwise
    // Catalog needs SELECT_CATALOG_ROLE, and LogMining needs EXECUTE_CATALOG_ROLE.
    if (access == Access::Public || session.privilege() != Privilege::None || session.hasRole(QStringLiteral("DBA")))
        return true;
    if (access == Access::Catalog)
        return session.hasRole(QStringLiteral("SELECT_CATALOG_ROLE"));
    return session.hasRole(QStringLiteral("EXECUTE_CATALOG_ROLE"));
}

Extensions &Extensions::instance()
{
    // The lambda runs only on the first call, so the core views are registered before any module
    // adds its own. The registry is never deleted.
    static Extensions *ext = [] {
        auto *e = new Extensions();
        installCoreViews(*e);
        return e;
    }();
    return *ext;
}

namespace {
QString withoutSys(const QString &name)
{
    const QString lower = name.toLower();
    // For example, "SYS.DBMS_LOGMNR.NEW" becomes "dbms_logmnr.new".
    return lower.startsWith(QLatin1String("sys.")) ? lower.mid(4) : lower;
}
}

void Extensions::addView(const ViewProvider &view)
{
    ViewProvider v = view;
    v.name = withoutSys(v.name);
    // A second view with the same name replaces the first in place and keeps its position in
    // views().
    for (ViewProvider &existing : m_views)
        if (existing.name == v.name) {
            existing = v;
            return;
        }
    m_views.append(v);
}

void Extensions::addProcedure(const Procedure &procedure)
{
    Procedure p = procedure;
    p.name = withoutSys(p.name);
    // There is no duplicate check, so procedure() returns the first one registered under a name.
    m_procedures.append(p);
}

void Extensions::addConstant(const QString &qualifiedName, const Value &value)
{
    m_constants.insert(withoutSys(qualifiedName), value);
}

void Extensions::addCommand(const CommandHandler &command)
{
    // Unlike the other names, the text is neither lower-cased nor stripped of "sys.".
    m_commands.append(command);
}

void Extensions::addInstanceInit(std::function<void(Instance &, Session &)> init)
{
    m_inits.append(std::move(init));
}

void Extensions::setRedoSinkFactory(std::function<std::shared_ptr<RedoSink>(Instance &)> factory)
{
    m_sinkFactory = std::move(factory);
}

const ViewProvider *Extensions::view(const QString &name) const
{
    const QString key = withoutSys(name);
    for (const ViewProvider &v : m_views)
        if (v.name == key)
            return &v;
    return nullptr;
}

const Procedure *Extensions::procedure(const QString &name) const
{
    const QString key = withoutSys(name);
    for (const Procedure &p : m_procedures)
        if (p.name == key)
            return &p;
    return nullptr;
}

std::optional<Value> Extensions::constant(const QString &name) const
{
    const auto it = m_constants.find(withoutSys(name));
    if (it == m_constants.end())
        return std::nullopt;
    return it.value();
}

const CommandHandler *Extensions::command(const QString &text) const
{
    for (const CommandHandler &c : m_commands)
        if (c.text == text)
            return &c;
    return nullptr;
}

std::shared_ptr<RedoSink> Extensions::makeRedoSink(Instance &instance) const
{
    return m_sinkFactory ? m_sinkFactory(instance) : nullptr;
}

void Extensions::setCurrentScnSource(std::function<std::optional<quint64>(Session &)> source)
{
    m_scnSource = std::move(source);
}

std::optional<quint64> Extensions::currentScn(Session &session) const
{
    return m_scnSource ? m_scnSource(session) : std::nullopt;
}

} // namespace emb
