/*
 * Runs, saves and loads two kinds of small neural network, whose results leave through the setters
 * of an OutputTable instead of a return value. Setters must be registered before a network is
 * built, since the table's count then fixes the number of output neurons or chain nodes. A Genome
 * keeps its weights in one flat array that Evaluate, Save and the loading constructor walk in the
 * same order. A ChainGenome is a linked list that owns its followers, each node feeding its result
 * to the next. Both keep only a pointer to the table, which must outlive them.
 */
#include "game/ai/Genome.h"

#include <algorithm>

#include "engine/core/Trig.h"
#include "game/world/GameRandom.h"

namespace AI {

OutputTable Outputs;

// The result runs from 0 to 1, with x = 0 giving 0.5; a larger k makes the step steeper.
float Sigmoid(float x, float k) { return 1.0f / (1.0f + float(Math::Exponential(-x * k))); }
float SignedSigmoid(float x, float k) { return 2.0f * Sigmoid(x, k) - 1.0f; }

// A setter's index is its place in registration order. A null setter still takes up an index, and
// Set skips it.
bool OutputTable::Register(Setter setter, void* context) {
  if (count_ >= kCapacity) return false;
  setters_[count_] = setter;
  contexts_[count_] = context;
  ++count_;
  return true;
}

void OutputTable::Set(int32_t index, float value) const {
  if (index < 0 || index >= count_ || setters_[index] == nullptr) return;
  setters_[index](contexts_[index], value);
}

// ---- layered networks

int32_t Genome::ValueCount() const {
  // Each neuron has one weight per input plus a bias. With 2 inputs, 2 layers of 3 neurons and 1
  // output: 3 x 3 + 4 x 3 x 1 + 4 x 1 = 25 values.
  if (layers_ <= 0) return 0;
  return (inputs_ + 1) * neurons_ + (neurons_ + 1) * neurons_ * (layers_ - 1) + (neurons_ + 1) * outputs_;
}

Genome::Genome(int32_t inputs, const OutputTable* table, int32_t layers, int32_t neurons)
    : inputs_(inputs), layers_(layers), neurons_(neurons), outputs_(table != nullptr ? table->Count() : 0),
      table_(table) {
  values_.resize(size_t(ValueCount()));
  for (float& v : values_) v = Rand(-1.0f, 1.0f);
}

Genome::Genome(Core::ByteReader& in, const OutputTable* table) : table_(table) {
  const float fitness = in.f32();
  const int32_t outputs = in.i32(), inputs = in.i32(), layers = in.i32(), neurons = in.i32();
  // Counts come from a file: refuse the ones that cannot be a network before sizing anything.
  if (!in.ok() || outputs < 0 || outputs > OutputTable::kCapacity || inputs < 0 || inputs > kMaxInputs ||
      layers < 1 || layers > kMaxLayers || neurons < 1 || neurons > kMaxNeurons) {
    // The sizes are still zero here, so Evaluate on a refused genome returns at once.
    ok_ = false;
    return;
  }
  inputs_ = inputs;
  layers_ = layers;
  neurons_ = neurons;
  outputs_ = outputs;
  // 64 bits are needed: at the largest accepted counts there are about 1.07 billion values, which
  // fit an int32_t, but their 4.3 billion bytes do not.
  const int64_t need = int64_t(ValueCount()) * 4;
  if (need > int64_t(in.remaining())) {
    in.fail();
    ok_ = false;
    inputs_ = layers_ = neurons_ = outputs_ = 0;
    return;
  }
  values_.resize(size_t(ValueCount()));
  for (float& v : values_) v = in.f32();
  fitness_ = fitness;
}

void Genome::Save(Core::ByteWriter& out) const {
  out.f32(fitness_);
  out.i32(outputs_);
  out.i32(inputs_);
  out.i32(layers_);
  out.i32(neurons_);
  for (float v : values_) out.f32(v);
}

// x must hold inputs_ floats, and normalising overwrites them in place.
void Genome::Evaluate(float* x, bool normalise) const {
  if (layers_ <= 0) return;
  if (normalise)
    for (int32_t i = 0; i < inputs_; ++i) x[i] = SignedSigmoid(x[i], 1.0f);
  // The two buffers swap roles after each layer, so both must hold the wider of the inputs and a
  // layer.
  const int32_t width = std::max({neurons_, inputs_, table_ != nullptr ? table_->Count() : 0});
  std::vector<float> a(x, x + inputs_), b(size_t(width), 0.0f);
  a.resize(size_t(width), 0.0f);
  const float* w = values_.data();
  int32_t in = inputs_;
  for (int32_t l = 0; l < layers_; ++l) {
    for (int32_t j = 0; j < neurons_; ++j) {
      float s = 0.0f;
      for (int32_t k = 0; k < in; ++k) s += a[size_t(k)] * *w++;
      // The bias follows its neuron's weights, so w ends each neuron at the first weight of the
      // next.
      b[size_t(j)] = Sigmoid(s + *w++, 1.0f);
    }
    std::swap(a, b);
    in = neurons_;
  }
  for (int32_t o = 0; o < outputs_; ++o) {
    float s = 0.0f;
    for (int32_t k = 0; k < neurons_; ++k) s += a[size_t(k)] * *w++;
    const float v = Sigmoid(s + *w++, 1.0f);
    if (table_ != nullptr) table_->Set(o, v);
  }
}

// ---- chains

ChainGenome::ChainGenome(const OutputTable* table, int32_t inputs, int32_t level) : inputs_(inputs), table_(table) {
  // Level 0 makes one blank node for Load or CopyFrom to fill. Levels from 1 up are one above the
  // output index, and each node builds its follower: a table of 3 entries gives levels 1, 2, 3 for
  // outputs 0, 1, 2.
  if (level == 0) {
    Blank();
    return;
  }
  weights_.resize(size_t(inputs_ + 2));
  for (float& w : weights_) w = Rand(-1.0f, 1.0f);
  outputIndex_ = table_ != nullptr ? level - 1 : 0;
  Game::RandInt(0, 100);
  if (table_ != nullptr && level < table_->Count()) next_ = new ChainGenome(table_, inputs_, level + 1);
}

void ChainGenome::Blank() {
  // One weight per input, then the weight of the previous node's output, then the bias.
  weights_.assign(size_t(inputs_ + 2), 0.0f);
  outputIndex_ = -1;
}

ChainGenome::~ChainGenome() { DropNext(); }

// Deletes the rest of the chain one node at a time, so a long chain needs no deep recursion.
void ChainGenome::DropNext() {
  ChainGenome* n = next_;
  next_ = nullptr;
  while (n != nullptr) {
    ChainGenome* after = n->next_;
    // The destructor calls DropNext too; with the link still set it would delete `after` before
    // this loop reaches it.
    n->next_ = nullptr;
    delete n;
    n = after;
  }
}

bool ChainGenome::Load(Core::ByteReader& in) {
  DropNext();
  ChainGenome* node = this;
  const int32_t count = table_ != nullptr ? table_->Count() : 0;
  for (;;) {
    const float fitness = in.f32();
    const int32_t uses = in.i32(), n = in.i32();
    // The bytes still to come are n + 2 floats, the follow-on flag and the output index: for n =
    // 3, 5 x 4 + 8 = 28.
    if (!in.ok() || n < 0 || n > kMaxInputs || int64_t(n + 2) * 4 + 8 > int64_t(in.remaining())) {
      in.fail();
      DropNext();
      inputs_ = inputs_ < 0 ? 0 : inputs_;
      Blank();
      return false;
    }
    node->fitness_ = fitness;
    node->useCount_ = uses;
    node->inputs_ = n;
    node->weights_.resize(size_t(n + 2));
    for (float& w : node->weights_) w = in.f32();
    const uint32_t more = in.u32();
    node->outputIndex_ = in.i32();
    if (more != 0) {
      // A chain that already writes the table's last entry ends here; the records after it
      // are read and dropped.
      if (node->outputIndex_ >= count - 1) {
        ChainGenome rest(table_, n, 0);
        const bool ok = rest.Load(in);
        return ok;
      }
      node->next_ = new ChainGenome(table_, n, 0);
      node = node->next_;
      continue;
    }
    // A saved chain shorter than the table is completed with random nodes. Ending at output 1 with
    // 4 entries, it goes on at level 3, which is output 2, and that node adds output 3.
    if (node->outputIndex_ < count - 1) node->next_ = new ChainGenome(table_, n, node->outputIndex_ + 2);
    return true;
  }
}

void ChainGenome::Save(Core::ByteWriter& out) const {
  for (const ChainGenome* node = this; node != nullptr; node = node->next_) {
    out.f32(node->fitness_);
    out.i32(node->useCount_);
    out.i32(node->inputs_);
    for (float w : node->weights_) out.f32(w);
    out.u32(node->next_ != nullptr ? 1u : 0u);
    out.i32(node->outputIndex_);
  }
}

// `other` must not be a later node of this same chain, because DropNext deletes those before the
// copy starts.
void ChainGenome::CopyFrom(const ChainGenome& other) {
  if (&other == this) return;
  DropNext();
  ChainGenome* to = this;
  for (const ChainGenome* from = &other; from != nullptr; from = from->next_) {
    to->weights_ = from->weights_;
    to->inputs_ = from->inputs_;
    to->table_ = from->table_;
    to->outputIndex_ = from->outputIndex_;
    to->fitness_ = from->fitness_;
    to->useCount_ = from->useCount_;
    if (from->next_ != nullptr) {
      to->next_ = new ChainGenome(from->table_, from->inputs_, 0);
      to = to->next_;
    }
  }
}

void ChainGenome::Evaluate(float* x, bool normalise, float previous) {
  bool norm = normalise;
  for (ChainGenome* node = this; node != nullptr; node = node->next_) {
    ++node->useCount_;
    const int32_t n = node->inputs_;
    // Inputs are squashed in place for the first node only; the later nodes read the same array,
    // and a second pass would squash it again.
    if (norm)
      for (int32_t i = 0; i < n; ++i) x[i] = SignedSigmoid(x[i], 1.0f);
    float s = 0.0f;
    for (int32_t i = 0; i < n; ++i) s += x[i] * node->weights_[size_t(i)];
    s += previous * node->weights_[size_t(n)];
    const float out = Sigmoid(s + node->weights_[size_t(n + 1)], 1.0f);
    if (node->outputIndex_ >= 0 && node->table_ != nullptr) {
      // The noise reaches only the setter, which may thus get a value outside 0 to 1, such as 0.98
      // + 0.1 = 1.08. The next node gets the plain output.
      const float noise = Rand(-0.1f, 0.1f);
      node->table_->Set(node->outputIndex_, out + noise);
    }
    norm = false;
    previous = out;
  }
}

ChainGenome* ChainGenome::GetNode(int32_t k) {
  ChainGenome* node = this;
  for (int32_t i = 0; i < k && node != nullptr; ++i) node = node->next_;
  return k < 0 ? nullptr : node;
}

int32_t ChainGenome::Length() const {
  int32_t n = 0;
  for (const ChainGenome* node = this; node != nullptr; node = node->next_) ++n;
  return n;
}

void ChainGenome::SetInputCount(int32_t n) {
  if (n < 0) return;
  for (ChainGenome* node = this; node != nullptr; node = node->next_) {
    if (n == node->inputs_) continue;
    std::vector<float> w(size_t(n + 2), 0.0f);
    for (int32_t i = 0; i < std::min(n, node->inputs_); ++i) w[size_t(i)] = node->weights_[size_t(i)];
    // The last two weights move with the new end. Going from 3 to 5 inputs, places 3 and 4 move to
    // 5 and 6, and the new inputs start at weight 0.
    w[size_t(n)] = node->weights_[size_t(node->inputs_)];
    w[size_t(n + 1)] = node->weights_[size_t(node->inputs_ + 1)];
    node->weights_ = std::move(w);
    node->inputs_ = n;
  }
}

void ChainGenome::ResetUseCounts() {
  for (ChainGenome* node = this; node != nullptr; node = node->next_) node->useCount_ = 0;
}

}  // namespace AI
