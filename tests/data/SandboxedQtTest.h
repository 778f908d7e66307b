#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

// QTEST_MAIN, with a runtime folder of the process's own: the application object asks for one
// before any test has its sandbox.
#define VL_QTEST_MAIN(TestClass)                              \
  int main(int argc, char** argv) {                           \
    const QTemporaryDir runtime;                              \
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit()); \
    QApplication app(argc, argv);                             \
    TestClass test;                                           \
    return QTest::qExec(&test, argc, argv);                   \
  }
