// SPDX-License-Identifier: GPL-3.0-or-later
#include "database.h"
#include "pgconnection.h"
#include "pgtestserver.h"
#include "schemaupgrade.h"
#include "sharedbook.h"
#include "testsupport.h"

#include <QtTest>

#include <algorithm>

using namespace Qt::StringLiterals;

// `quenta --create-shared-book` against a PostgreSQL server of the test's own: a SQLite book
// copied row for row, a database that holds a book or a copy that fails left as it was, and
// what a desk's role may do in the book made.
class tst_SharedBook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup() { m_env.reset(); }

    void copiesEveryRowAndRefusesASecondCopy();
    void bookWithoutCopyStartsAsANewOne();
    void failuresLeaveTheDatabaseEmpty_data();
    void failuresLeaveTheDatabaseEmpty();
    void deskRole_data();
    void deskRole();
    void anOlderBookIsBroughtUpToDate();
    void aDeskLeavesTheUpgradeToTheOwner();

private:
    static QString indexOfHistoryByNumber(PgConnection &server)
    {
        const std::optional<PgResult> found
            = server.executeQuery(u"select to_regclass('idx_history_receiptNoValue') is not null "_s
                                  u"and to_regclass('idx_receipt_receiptNoValue') is not null"_s);
        return found ? found->text(0, 0).value_or(QString()) : QString();
    }

    std::unique_ptr<PgConnection> connect(const QString &database, const QString &user = {}) const
    {
        auto connection = std::make_unique<PgConnection>(m_server->socketUri(database, user));
        if (!connection->open())
            qWarning("cannot connect: %s", qPrintable(connection->lastError().text()));
        return connection;
    }

    PgTestServer *m_server = nullptr;
    std::unique_ptr<TestEnvironment> m_env;
};

namespace {

const QString deskRoleName = u"desk \"窗口\" 1"_s;

// A book with the awkward texts a copy must keep as they are: quotes, backslashes, Chinese,
// emoji, NULLs, amounts with fen and one the program cannot read; 1,100 receipts (more than
// one statement inserts), every tenth voided, each with its history row; lookups, a header
// and a numbering of its own.
bool fillBook(const TestEnvironment &env)
{
    return env.execRaw(
        u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 1100) "
        u"insert into tb_receipt (id, receiptNo, receiptDate, payer, reason1, reason2, remark, "
        u"paytype, payee, createDate, total, totalBig, isDeleted) select 'R' || i, "
        u"printf('%07d', i), printf('2024-05-%02d 10:00:00', i % 28 + 1), "
        u"'甲''公司\\' || i, '房租 \"五月\"', null, '备注😀', '现金', '张三', "
        u"'2024-05-01 10:20:30', case when i = 7 then '壹佰元' else printf('%d.%02d', i * 3, "
        u"i % 100) end, '大写', case when i % 50 = 0 then '1' else '0' end from n;"
        u"insert into tb_void (receiptId, reason, voidDate) select id, '写错了''; --', "
        u"receiptDate from tb_receipt where rowid % 10 = 0;"
        u"insert into tb_history (time, action, receiptId, receiptNo, detail) select createDate, "
        u"'insert', id, receiptNo, '{\"payer\": \"' || payer || '\"}' from tb_receipt;"
        u"delete from tb_history where id = 5;"
        u"insert into tb_payer (id, content) values ('P1', '乙单位'), ('P2', 'a\\b''c');"
        u"insert into tb_reason1 (id, content) values ('A1', '学费');"
        u"insert into tb_reason2 (id, content) values ('B1', '');"
        u"insert into tb_remark (id, content) values ('M1', null);"
        u"insert into tb_account (id, userName) values ('U1', '会计');"
        u"update tb_company set title = '某某学校''收据', label = '第二联';"
        u"update tb_receiptNo set numLong = '7', currNum = '1101';"_s);
}

// Every row of a table as one text each, sorted: NULL and empty text told apart.
QStringList rowsOf(Database &book, const QString &table)
{
    QStringList rows;
    // The server's receipts carry SQLite's rowid as their last column.
    const QString columns = table == u"tb_receipt"_s ? u"*, rowid"_s : u"*"_s;
    std::unique_ptr<ResultSet> result
        = book.executeQuery(u"select %1 from %2"_s.arg(columns, table));
    while (result && result->next()) {
        QStringList cells;
        for (int column = 0; column < result->columnCount(); ++column)
            cells.append(result->stringForColumnIndex(column).value_or(u"<null>"_s));
        rows.append(cells.join(u'|'));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList rowsOf(PgConnection &server, const QString &table)
{
    QStringList rows;
    const std::optional<PgResult> result = server.executeQuery(u"select * from "_s + table);
    for (int row = 0; result && row < result->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < result->columnCount(); ++column)
            cells.append(result->text(row, column).value_or(u"<null>"_s));
        rows.append(cells.join(u'|'));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The tables the database holds, "" when none.
QString tablesIn(PgConnection &server)
{
    const std::optional<PgResult> result = server.executeQuery(
        u"select coalesce(string_agg(tablename, ',' order by tablename), '') from pg_tables "
        u"where schemaname = 'public'"_s);
    return result ? result->text(0, 0).value_or(u"<null>"_s) : u"<failed>"_s;
}

} // namespace

void tst_SharedBook::initTestCase()
{
    m_server = &PgTestServer::shared();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->startError()));
    QVERIFY(m_server->createRole(deskRoleName));
}

void tst_SharedBook::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->createDatabase();
    // The program's own files (preferences, ~/.pgpass) go to the test's folder.
    qputenv("HOME", m_env->documentsPath().toUtf8());
}

void tst_SharedBook::copiesEveryRowAndRefusesASecondCopy()
{
    QVERIFY(fillBook(*m_env));
    // A series with its counter and paper book (the default's book would refuse the
    // receipts before it).
    QVERIFY(m_env->execRaw(
        u"insert into tb_series values ('学费', 'XF{yyyy}-', 4, 1); "
        u"insert into tb_seriesCounter values ('学费', '2024', 8); "
        u"insert into tb_paperBook values ('学费', 1, 50, '张三', '2024-05-01 09:00:00', 'a@b', null)"_s));
    const QString database = m_server->createDatabase();
    const QString uri = m_server->socketUri(database);
    const Run run = runQuenta({u"--create-shared-book"_s, uri, u"--from"_s, m_env->databasePath(),
                               u"--desk-role"_s, deskRoleName});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QCOMPARE(run.out, u"1100 张收据已复制\n"_s);

    // Every table of the SQLite book but its search index and its record chain (which the
    // server links anew as the rows arrive), row for row (the columns in the same order, so
    // a missing or moved one shows too).
    Database book(m_env->databasePath());
    QVERIFY(book.open());
    std::unique_ptr<PgConnection> server = connect(database);
    std::unique_ptr<ResultSet> tables = book.executeQuery(
        u"select name from sqlite_master where type = 'table' and name not like 'fts%' and "
        u"name not like 'sqlite%' and name not in ('tb_searchIndex', 'tb_chain', 'tb_chainHead', 'tb_closing')"_s);
    QStringList copied;
    while (tables && tables->next()) {
        const QString table = *tables->stringForColumnIndex(0);
        copied.append(table);
        const QStringList rows = rowsOf(book, table);
        QVERIFY2(!rows.isEmpty(), qPrintable(table));
        QCOMPARE(rowsOf(*server, table), rows);
    }
    QCOMPARE(copied.size(), 14);
    // At the shared book's version, one past the file's: it has the procedure a desk issues by.
    std::unique_ptr<ResultSet> version = book.executeQuery(u"pragma user_version"_s);
    QVERIFY(version && version->next());
    QCOMPARE(version->int64ForColumnIndex(0) + 1, 8);
    QCOMPARE(rowsOf(*server, u"tb_schema"_s), QStringList(u"8"_s));

    // The desk adds history after the ids copied.
    QVERIFY(
        connect(database, deskRoleName)
            ->executeStatements(u"insert into tb_history (time, action) values ('t', 'print')"_s));

    // A second copy into the same database is refused and changes nothing.
    QVERIFY(server->executeStatements(u"delete from tb_receipt where id = 'R1'"_s));
    const Run again
        = runQuenta({u"--create-shared-book"_s, uri, u"--from"_s, m_env->databasePath()});
    QCOMPARE(again.status, 1);
    QVERIFY2(again.err.contains(u"已有收据账本"_s), qPrintable(again.err));
    QCOMPARE(again.out, QString());
    QCOMPARE(rowsOf(*server, u"tb_receipt"_s).size(), 1099);
}

void tst_SharedBook::bookWithoutCopyStartsAsANewOne()
{
    const QString database = m_server->createDatabase();
    const Run run = runQuenta({u"--create-shared-book"_s, m_server->socketUri(database)});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QCOMPARE(run.out, u"0 张收据已复制\n"_s);
    std::unique_ptr<PgConnection> server = connect(database);
    QCOMPARE(rowsOf(*server, u"tb_schema"_s), QStringList(u"8"_s));
    QCOMPARE(rowsOf(*server, u"tb_receipt"_s), QStringList());
    QCOMPARE(rowsOf(*server, u"tb_receiptNo"_s), QStringList(u"7|1"_s));
    QCOMPARE(rowsOf(*server, u"tb_paytype"_s).size(), 4);
    // History rows added later number on from the first.
    QVERIFY(server->executeStatements(
        u"insert into tb_history (time, action) values ('2024-05-01 00:00:00', 'insert')"_s));
    QCOMPARE(rowsOf(*server, u"tb_history"_s).value(0).section(u'|', 0, 0), u"1"_s);
}

void tst_SharedBook::failuresLeaveTheDatabaseEmpty_data()
{
    QTest::addColumn<QString>("bookSql"); // what is done to the SQLite book first
    QTest::addColumn<QStringList>("options"); // after the URI; <book> is the book's path
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err"); // a part of standard error

    const QStringList fromBook = {u"--from"_s, u"<book>"_s};
    // SQLite keeps a book whose numbers repeat under a plain index; the server refuses it.
    QTest::newRow("two receipts of one number")
        << (u"drop index idx_receipt_receiptNo;"
            u"create index idx_receipt_receiptNo on tb_receipt (receiptNo);"_s
            + receiptInsertSql(u"A"_s, u"0000001"_s, u"2024-05-01 00:00:00"_s) + u';'
            + receiptInsertSql(u"B"_s, u"0000001"_s, u"2024-05-02 00:00:00"_s))
        << fromBook << 1 << u"tb_receipt"_s;
    QTest::newRow("a text with a NUL, after the receipts")
        << (receiptInsertSql(u"A"_s, u"0000001"_s, u"2024-05-01 00:00:00"_s)
            + u";insert into tb_payer (id, content) values ('P', 'a' || char(0) || 'b')"_s)
        << fromBook << 1 << u"tb_payer"_s;
    QTest::newRow("a lookup table missing")
        << u"drop table tb_remark"_s << fromBook << 1 << u"tb_remark"_s;
    QTest::newRow("no such role") << QString()
                                  << (fromBook + QStringList {u"--desk-role"_s, u"nobody"_s}) << 1
                                  << u"nobody"_s;
    QTest::newRow("a password in the URI")
        << QString() << QStringList {u"<uri with password>"_s} << 1 << QString();
    QTest::newRow("not a server's URI")
        << QString() << QStringList {u"<book as URI>"_s} << 1 << u"postgresql://"_s;
    QTest::newRow("--desk-role without a name")
        << QString() << QStringList {u"--desk-role="_s} << 2 << u"--desk-role"_s;
}

void tst_SharedBook::failuresLeaveTheDatabaseEmpty()
{
    QFETCH(QString, bookSql);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, err);

    if (!bookSql.isEmpty())
        QVERIFY(m_env->execRaw(bookSql));
    const QString database = m_server->createDatabase();
    QString uri = m_server->socketUri(database);
    for (QString &option : options) {
        option.replace(u"<book>"_s, m_env->databasePath());
        if (option == u"<uri with password>"_s)
            uri = u"postgresql://postgres:secret@localhost/"_s + database;
        if (option == u"<book as URI>"_s)
            uri = m_env->databasePath();
    }
    options.removeIf([](const QString &option) { return option.startsWith(u'<'); });
    const Run run = runQuenta(QStringList {u"--create-shared-book"_s, uri} + options);
    QCOMPARE(run.status, status);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(err), qPrintable(run.err));
    QCOMPARE(tablesIn(*connect(database)), QString());
}

void tst_SharedBook::deskRole_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("add history")
        << u"insert into tb_history (time, action, receiptId) values ('t', 'print', 'R')"_s << true;
    QTest::newRow("read history") << u"select * from tb_history"_s << true;
    QTest::newRow("change history") << u"update tb_history set detail = 'x'"_s << false;
    QTest::newRow("remove history") << u"delete from tb_history"_s << false;
    QTest::newRow("issue a receipt")
        << u"insert into tb_receipt (id, receiptNo) values ('N', '0000002')"_s << true;
    QTest::newRow("void a receipt")
        << u"insert into tb_void values ('R', 'r', 't'); delete from tb_void"_s << true;
    QTest::newRow("edit a lookup")
        << u"insert into tb_payer values ('P', 'p'); delete from tb_payer"_s << true;
    QTest::newRow("change the schema version") << u"update tb_schema set version = 9"_s << false;
    QTest::newRow("write by the book's procedure")
        << u"call quenta_change_voids('[]', 'r', 't', 't', 'void', 'd', 'quenta_test', '*', null)"_s
        << true;
    QTest::newRow("replace the book's procedure") << u"drop procedure quenta_issue"_s << false;
    // The record chain: read by a desk's proof, linked only by the owner's trigger.
    QTest::newRow("read the chain") << u"select * from tb_chain, tb_chainHead"_s << true;
    QTest::newRow("move the chain's head") << u"update tb_chainHead set head = ''"_s << false;
    QTest::newRow("add a link") << u"insert into tb_chain values (99, 99, 'x')"_s << false;
    QTest::newRow("remove a link") << u"delete from tb_chain"_s << false;
    QTest::newRow("stop the linking")
        << u"alter table tb_history disable trigger trg_history_chain"_s << false;
    // Closed days: a desk closes one, and no one opens it again.
    QTest::newRow("close a day")
        << u"insert into tb_closing values ('2000-01-01', 't', 'd')"_s << true;
    QTest::newRow("open a closed day")
        << u"insert into tb_closing values ('2000-01-01', 't', 'd'); delete from tb_closing"_s
        << false;
    QTest::newRow("move a closing")
        << u"insert into tb_closing values ('2000-01-01', 't', 'd'); "
           u"update tb_closing set closedTo = '1999-01-01'"_s
        << false;
    QTest::newRow("lift the rule")
        << u"alter table tb_receipt disable trigger trg_receipt_closed"_s << false;
}

void tst_SharedBook::deskRole()
{
    QFETCH(QString, sql);
    QFETCH(bool, allowed);

    const QString database = m_server->createDatabase();
    QString error;
    QCOMPARE(SharedBook::create(m_server->socketUri(database), {}, deskRoleName, &error), 0);
    std::unique_ptr<PgConnection> desk = connect(database, deskRoleName);
    QCOMPARE(desk->executeStatements(sql), allowed);
    if (!allowed)
        QCOMPARE(desk->lastError().sqlState, PgState::insufficientPrivilege);
}

// A shared book of the version before desks were named and writes counted is brought up
// to date when a desk opens it; its rows stay as they were.
void tst_SharedBook::anOlderBookIsBroughtUpToDate()
{
    QVERIFY(fillBook(*m_env));
    const QString database = m_server->createDatabase();
    QString error;
    QCOMPARE(SharedBook::create(m_server->socketUri(database), m_env->databasePath(), {}, &error),
             1100);
    std::unique_ptr<PgConnection> server = connect(database);
    QVERIFY(server->executeStatements(
        u"drop trigger trg_receipt_changes on tb_receipt; drop trigger trg_void_changes on "
        u"tb_void; drop function quenta_count_change(); drop sequence tb_changes; "
        u"alter table tb_history drop column desk; drop index idx_history_receiptNoValue; "
        u"drop index idx_receipt_receiptNoValue; drop procedure quenta_issue, quenta_update, "
        u"quenta_change_voids; "
        u"drop function quenta_number_used; drop trigger trg_history_chain on tb_history; "
        u"drop function quenta_chain(); drop table tb_chain, tb_chainHead; "
        u"drop table tb_closing; drop function quenta_closed() cascade; "
        u"drop table tb_series, tb_seriesCounter, tb_paperBook; "
        u"drop function quenta_paper_book() cascade; drop index idx_history_spoiled; "
        u"drop function quenta_paper_book_final() cascade; "
        u"drop procedure quenta_issue_in_series; drop function quenta_series_number_used, "
        u"quenta_highest_in_book, quenta_next_in_books; "
        u"update tb_schema set version = 2"_s));
    const QStringList receipts = rowsOf(*server, u"tb_receipt"_s);
    const QStringList history = rowsOf(*server, u"tb_history"_s);

    // As a desk's program opens it.
    Database desk(m_server->socketUri(database));
    QVERIFY(desk.open());
    const SchemaReport report = SchemaUpgrade::applyOnServer(desk);
    QCOMPARE(report.version, 2);
    QVERIFY(!report.isNewer);
    QCOMPARE(rowsOf(*server, u"tb_schema"_s), QStringList(u"8"_s));
    // The history is found by number: an issued number is never issued again.
    QCOMPARE(indexOfHistoryByNumber(*server), u"t"_s);
    QCOMPARE(rowsOf(*server, u"tb_receipt"_s), receipts);
    // The rows kept so far linked, the receipt whose history row the copy lacks recorded as
    // it is found, and the row that says the chain starts there.
    QCOMPARE(rowsOf(*server, u"tb_history"_s).size(), history.size() + 2);
    QCOMPARE(rowsOf(*server, u"tb_chain"_s).size(), history.size() + 2);
    // Writes are counted again, by whoever makes them.
    const QString before = rowsOf(*server, u"tb_changes"_s).value(0);
    QVERIFY(server->executeStatements(u"delete from tb_void"_s));
    QVERIFY(rowsOf(*server, u"tb_changes"_s).value(0) != before);
    QVERIFY(server->executeStatements(u"insert into tb_history (time, action, desk) values "
                                      u"('2024-05-01 00:00:00', 'print', 'a@b')"_s));
}

// A desk's role may not make the index of the history by number: the book stays at the
// version before for it, and its numbering works all the same, until the owner opens it.
void tst_SharedBook::aDeskLeavesTheUpgradeToTheOwner()
{
    const QString database = m_server->createDatabase();
    QString error;
    QCOMPARE(SharedBook::create(m_server->socketUri(database), {}, deskRoleName, &error), 0);
    std::unique_ptr<PgConnection> server = connect(database);
    QVERIFY(server->executeStatements(
        u"drop index idx_history_receiptNoValue; drop index idx_receipt_receiptNoValue; "
        u"drop procedure quenta_issue, quenta_update, quenta_change_voids; "
        u"drop function quenta_number_used; drop trigger trg_history_chain on tb_history; "
        u"drop function quenta_chain(); drop table tb_chain, tb_chainHead; "
        u"drop table tb_closing; drop function quenta_closed() cascade; "
        u"drop table tb_series, tb_seriesCounter, tb_paperBook; "
        u"drop function quenta_paper_book() cascade; drop index idx_history_spoiled; "
        u"drop function quenta_paper_book_final() cascade; "
        u"drop procedure quenta_issue_in_series; drop function quenta_series_number_used, "
        u"quenta_highest_in_book, quenta_next_in_books; "
        u"update tb_schema set version = 3"_s));

    Database desk(m_server->socketUri(database, deskRoleName));
    QVERIFY(desk.open());
    QCOMPARE(SchemaUpgrade::applyOnServer(desk).version, 3);
    QCOMPARE(rowsOf(*server, u"tb_schema"_s), QStringList(u"3"_s));
    QCOMPARE(indexOfHistoryByNumber(*server), u"f"_s);
    std::unique_ptr<ResultSet> issued = desk.executeQuery(
        u"select count(*) from tb_history where receiptNo in ($1, $2)"_s, {u"1"_s, u"01"_s});
    QVERIFY(issued && issued->next());

    Database owner(m_server->socketUri(database));
    QVERIFY(owner.open());
    QCOMPARE(SchemaUpgrade::applyOnServer(owner).version, 3);
    QCOMPARE(rowsOf(*server, u"tb_schema"_s), QStringList(u"8"_s));
    QCOMPARE(indexOfHistoryByNumber(*server), u"t"_s);
}

QTEST_GUILESS_MAIN(tst_SharedBook)
#include "tst_sharedbook.moc"
