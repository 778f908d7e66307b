#pragma once

#include "TestRun.h"
#include "TestTable.h"

namespace vl {

// The test run's walks over the test table: view updates suspended and the current row kept
// for the whole walk, the results written as one transaction, committed at its end or, after
// any refusal, taken back whole.
class TestListTable final : public TestRunTable {
 public:
  explicit TestListTable(TestTable& table) : table_(table) {}
  std::vector<Listed> Rows() override;
  std::string WriteResults(
      const std::function<bool(std::int32_t seat, TableResults&)>& results) override;
  std::string CheckRoomForResults() override { return table_.CheckRoomForWalk(); }

 private:
  TestTable& table_;
};

}  // namespace vl
