#pragma once
// Names for the cases of a parameterised test made from their descriptions.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

// The case's `name` with every character other than a letter or a digit as '_', the only
// characters gtest takes in a name.
template <class Case>
std::string DescribedCaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}
