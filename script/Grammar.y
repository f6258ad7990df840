%code requires {
#include <cstdint>
namespace Script {
struct TreeNode;
struct SymbolNode;
struct ParseContext;
}
}

%code top {
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cfloat>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/Compiler.h"
#include "script/ParseContext.h"
#include "script/TreeNode.h"

// The parser's stacks start at 200 entries and may double up to 10000.
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
}

%define api.pure full
%define api.prefix {vqs}
%define parse.error custom
%param {Script::ParseContext* pc}

%union {
  char* text;
  Script::TreeNode* node;
  Script::SymbolNode* sym;
  std::uint64_t serial;
}

%code {
int vqslex(VQSSTYPE* lval, Script::ParseContext* pc);
void vqserror(Script::ParseContext* pc, const char* message);

namespace {

using Script::SymbolNode;
using Script::TreeNode;

TreeNode* Node(int type, TreeNode* c0 = nullptr, TreeNode* c1 = nullptr, TreeNode* c2 = nullptr) {
  return new TreeNode(type, c0, c1, c2);
}

TreeNode* Leaf(int type, SymbolNode* symbol) {
  TreeNode* n = Node(type);
  n->symbol = symbol;
  return n;
}

bool TooDeep(Script::ParseContext* pc, const TreeNode* n) {
  if (!n || n->depth <= Script::kMaxNesting) return false;
  pc->compiler->ReportError("script nested too deeply");
  return true;
}

SymbolNode* Enter(Script::ParseContext* pc, std::unique_ptr<SymbolNode> symbol) {
  SymbolNode* s = symbol.get();
  if (!pc->compiler->Symbols().Insert(std::move(symbol))) {
    pc->compiler->ReportError("too many symbols");
    return nullptr;
  }
  return s;
}

SymbolNode* Identifier(Script::ParseContext* pc, char* text) {
  SymbolNode* found = pc->compiler->Symbols().FindByName(text);
  if (found) {
    std::free(text);
    return found;
  }
  auto s = std::make_unique<SymbolNode>();
  s->name = text;
  std::free(text);
  s->lineOrArgs = static_cast<std::uint32_t>(pc->compiler->line);
  s->kind = Script::kVariable;
  return Enter(pc, std::move(s));
}

SymbolNode* Constant(Script::ParseContext* pc, char* text) {
  double d = std::strtod(text, nullptr);
  std::free(text);
  float f;
  if (d > FLT_MAX) f = INFINITY;
  else if (d < -FLT_MAX) f = -INFINITY;
  else f = static_cast<float>(d);
  auto s = std::make_unique<SymbolNode>();
  s->name = pc->compiler->MakeConstantName();
  s->lineOrArgs = static_cast<std::uint32_t>(pc->compiler->line);
  s->SetFloatValue(f);
  s->kind = Script::kConstantOrFunction;
  s->isLiteral = true;
  return Enter(pc, std::move(s));
}

SymbolNode* String(Script::ParseContext* pc, char* text) {
  SymbolNode* found = pc->compiler->Symbols().FindByName(text);
  if (found) {
    std::free(text);
    return found;
  }
  auto s = std::make_unique<SymbolNode>();
  s->name = text;
  std::free(text);
  s->lineOrArgs = static_cast<std::uint32_t>(pc->compiler->line);
  s->kind = Script::kNativeOrString;
  s->isLiteral = true;
  return Enter(pc, std::move(s));
}

TreeNode* Negated(Script::ParseContext* pc, TreeNode* operand) {
  return Node(Script::kSubtract, Leaf(Script::kOperand, pc->compiler->Symbols().FindByName("0.0f")),
              operand);
}

// A definition's arguments name its parameters. Each parameter gets a symbol of its own: a
// name first seen in this header becomes the parameter, as before; a name that already was a
// global keeps being that global elsewhere, and the body's uses move to a new symbol.
TreeNode* Definition(Script::ParseContext* pc, SymbolNode* name, std::uint64_t headerSerial,
                     TreeNode* params, TreeNode* body) {
  TreeNode* def = Node(Script::kDefinition, params, body);
  def->symbol = name;
  if (name->kind == Script::kVariable) name->kind = Script::kConstantOrFunction;
  else if (!name->IsFunction()) def->badHeader = true;
  if (!params) return def;

  std::vector<TreeNode*> links;  // first link first
  for (TreeNode* l = params; l; l = l->child[1] ? l->child[0] : nullptr) links.insert(links.begin(), l);
  for (TreeNode* l : links) {
    TreeNode* arg = l->child[1] ? l->child[1] : l->child[0];
    if (!arg || arg->type != Script::kOperand || !arg->symbol ||
        arg->symbol->kind != Script::kVariable)
      def->badParameters = true;
  }
  if (def->badParameters) return def;

  std::unordered_map<SymbolNode*, SymbolNode*> scoped;
  for (TreeNode* l : links) {
    TreeNode*& arg = l->child[1] ? l->child[1] : l->child[0];
    SymbolNode* global = arg->symbol;
    SymbolNode*& param = scoped[global];
    if (!param) {
      if (global->serial >= headerSerial) {
        param = global;
      } else {
        auto s = std::make_unique<SymbolNode>();
        s->name = global->name;
        s->lineOrArgs = static_cast<std::uint32_t>(pc->compiler->line);
        param = Enter(pc, std::move(s));
        if (!param) {
          delete def;
          return nullptr;
        }
        TreeNode::ForEach(body, [global, param](TreeNode* n) {
          if (n->symbol == global) n->symbol = param;
        });
      }
      param->kind = Script::kParameter;
    }
    l->symbol = param;
    delete arg;
    arg = nullptr;
    l->type = Script::kParameterLink;
  }
  for (auto& [global, param] : scoped) param->hidden = 1;
  return def;
}

}  // namespace

// Builds a node and refuses trees nested deeper than the checks and the back end may walk.
#define MAKE(dst, expr)            \
  do {                             \
    dst = (expr);                  \
    if (TooDeep(pc, dst)) {        \
      delete dst;                  \
      dst = nullptr;               \
      YYABORT;                     \
    }                              \
  } while (0)
}

%token ERROR_TOKEN END_STMT COLON QUOTE IF ELSE RETURN ASSIGN AND OR EQUALS ADDITION SUBTRACT
%token MULTIPLY DIVIDE OPEN_PAR CLOSE_PAR WHILE FOR GREATER LESS NOT COMMA ADDR OPEN_CS
%token CLOSE_CS CALL_SCRIPT START_SCRIPT STORE_IN
%token <text> ID CONSTANT STRING

%type <node> statement_list statement return_stmt assign_stmt if_statement while_loop for_loop
%type <node> optional_else_statement script_call function_popret function_call parameters
%type <node> simple_addr_expr expression cmpd_or_expr cmpd_and_expr test_expr complex_expr
%type <node> muldiv_expr simple_expr
%type <sym> identifier constant string
%type <serial> mark

%destructor { std::free($$); } <text>
%destructor { delete $$; } <node>

%expect 45

%start program

%%

program
  : statement_list { pc->root = $1; }
  ;

statement_list
  : statement_list statement { MAKE($$, Node(Script::kSequence, $1, $2)); }
  | statement { $$ = $1; }
  | %empty { $$ = nullptr; }
  ;

statement
  : identifier END_STMT { $$ = Leaf(Script::kBareName, $1); }
  | if_statement { $$ = $1; }
  | while_loop { $$ = $1; }
  | for_loop { $$ = $1; }
  | assign_stmt END_STMT { $$ = $1; }
  | function_call { $$ = $1; }
  | function_popret { $$ = $1; }
  | script_call { $$ = $1; }
  | return_stmt { $$ = $1; }
  ;

return_stmt
  : RETURN END_STMT { $$ = Node(Script::kReturn); }
  ;

assign_stmt
  : identifier ASSIGN expression { MAKE($$, Node(Script::kAssign, $3)); $$->symbol = $1; }
  ;

if_statement
  : IF OPEN_PAR expression CLOSE_PAR statement optional_else_statement
      { MAKE($$, $6 ? Node(Script::kIfElse, $3, $5, $6) : Node(Script::kIf, $3, $5)); }
  | IF OPEN_PAR expression CLOSE_PAR OPEN_CS statement_list CLOSE_CS optional_else_statement
      { MAKE($$, $8 ? Node(Script::kIfElse, $3, $6, $8) : Node(Script::kIf, $3, $6)); }
  ;

while_loop
  : WHILE OPEN_PAR expression CLOSE_PAR OPEN_CS statement_list CLOSE_CS
      { MAKE($$, Node(Script::kWhile, $3, $6)); }
  | WHILE OPEN_PAR expression CLOSE_PAR statement { MAKE($$, Node(Script::kWhile, $3, $5)); }
  ;

for_loop
  : FOR OPEN_PAR assign_stmt END_STMT expression END_STMT assign_stmt CLOSE_PAR OPEN_CS statement_list CLOSE_CS
      {
        TreeNode* n = Node(Script::kFor, $5, $7, $10);
        n->init = $3;
        if ($3->depth + 1 > n->depth) n->depth = $3->depth + 1;
        MAKE($$, n);
      }
  | FOR OPEN_PAR assign_stmt END_STMT expression END_STMT assign_stmt CLOSE_PAR statement
      {
        TreeNode* n = Node(Script::kFor, $5, $7, $9);
        n->init = $3;
        if ($3->depth + 1 > n->depth) n->depth = $3->depth + 1;
        MAKE($$, n);
      }
  ;

optional_else_statement
  : ELSE statement { $$ = $2; }
  | ELSE OPEN_CS statement_list CLOSE_CS { $$ = $3; }
  | %empty { $$ = nullptr; }
  ;

script_call
  : CALL_SCRIPT identifier OPEN_PAR parameters CLOSE_PAR END_STMT
      { MAKE($$, Node(Script::kScriptCall, $4)); $$->symbol = $2; }
  ;

function_popret
  : STORE_IN identifier END_STMT { $$ = Leaf(Script::kStoreIn, $2); }
  ;

function_call
  : identifier OPEN_PAR mark parameters CLOSE_PAR END_STMT
      { MAKE($$, Node(Script::kCallStatement, $4)); $$->symbol = $1; }
  | identifier OPEN_PAR mark parameters CLOSE_PAR OPEN_CS statement_list CLOSE_CS
      {
        $$ = Definition(pc, $1, $3, $4, $7);
        if (!$$) YYABORT;
        if (TooDeep(pc, $$)) { delete $$; $$ = nullptr; YYABORT; }
      }
  ;

mark
  : %empty { $$ = pc->compiler->Symbols().NextSerial(); }
  ;

parameters
  : parameters COMMA simple_addr_expr { MAKE($$, Node(Script::kArgumentLink, $1, $3)); }
  | simple_addr_expr { MAKE($$, Node(Script::kArgumentLink, $1)); }
  | %empty { $$ = nullptr; }
  ;

simple_addr_expr
  : ADDR identifier { $$ = Leaf(Script::kAddress, $2); }
  | string { $$ = Leaf(Script::kOperand, $1); }
  | expression { $$ = $1; }
  ;

expression
  : cmpd_or_expr { $$ = $1; }
  | complex_expr { $$ = $1; }
  ;

cmpd_or_expr
  : cmpd_or_expr OR cmpd_and_expr { MAKE($$, Node(Script::kOr, $1, $3)); }
  | cmpd_and_expr { $$ = $1; }
  ;

cmpd_and_expr
  : cmpd_and_expr AND test_expr { MAKE($$, Node(Script::kAnd, $1, $3)); }
  | test_expr { $$ = $1; }
  ;

test_expr
  : complex_expr EQUALS complex_expr { MAKE($$, Node(Script::kEqual, $1, $3)); }
  | complex_expr GREATER complex_expr { MAKE($$, Node(Script::kGreater, $1, $3)); }
  | complex_expr LESS complex_expr { MAKE($$, Node(Script::kLess, $1, $3)); }
  | complex_expr NOT ASSIGN complex_expr { MAKE($$, Node(Script::kNotEqual, $1, $4)); }
  | complex_expr GREATER ASSIGN complex_expr { MAKE($$, Node(Script::kGreaterEqual, $1, $4)); }
  | complex_expr LESS ASSIGN complex_expr { MAKE($$, Node(Script::kLessEqual, $1, $4)); }
  | OPEN_PAR cmpd_or_expr CLOSE_PAR { $$ = $2; }
  ;

complex_expr
  : complex_expr SUBTRACT muldiv_expr { MAKE($$, Node(Script::kSubtract, $1, $3)); }
  | complex_expr ADDITION muldiv_expr { MAKE($$, Node(Script::kAdd, $1, $3)); }
  | muldiv_expr { $$ = $1; }
  ;

muldiv_expr
  : muldiv_expr DIVIDE simple_expr { MAKE($$, Node(Script::kDivide, $1, $3)); }
  | muldiv_expr MULTIPLY simple_expr { MAKE($$, Node(Script::kMultiply, $1, $3)); }
  | simple_expr { $$ = $1; }
  ;

simple_expr
  : identifier OPEN_PAR parameters CLOSE_PAR
      { MAKE($$, Node(Script::kCallInExpression, $3)); $$->symbol = $1; }
  | identifier { $$ = Leaf(Script::kOperand, $1); }
  | constant { $$ = Leaf(Script::kOperand, $1); }
  | SUBTRACT constant { $2->SetFloatValue(-$2->FloatValue()); $$ = Leaf(Script::kOperand, $2); }
  | SUBTRACT identifier { $$ = Negated(pc, Leaf(Script::kOperand, $2)); }
  | OPEN_PAR expression CLOSE_PAR { $$ = $2; }
  | SUBTRACT OPEN_PAR expression CLOSE_PAR { MAKE($$, Negated(pc, $3)); }
  ;

identifier
  : ID { $$ = Identifier(pc, $1); if (!$$) YYABORT; }
  ;

constant
  : CONSTANT { $$ = Constant(pc, $1); if (!$$) YYABORT; }
  ;

string
  : STRING { $$ = String(pc, $1); if (!$$) YYABORT; }
  ;

%%

// "parse error", with the acceptable tokens when there are fewer than five.
static int yyreport_syntax_error(const yypcontext_t* context, Script::ParseContext* pc) {
  int count = yypcontext_expected_tokens(context, nullptr, 0);
  std::string message = "parse error";
  if (count > 0 && count < 5) {
    yysymbol_kind_t expected[5];
    yypcontext_expected_tokens(context, expected, 5);
    for (int i = 0; i < count; ++i) {
      message += i == 0 ? ", expecting `" : " or `";
      message += expected[i] == YYSYMBOL_YYEOF ? "$" : yysymbol_name(expected[i]);
      message += "'";
    }
  }
  pc->compiler->ReportError(message.c_str());
  return 0;
}

void vqserror(Script::ParseContext* pc, const char* message) {
  if (std::strcmp(message, "memory exhausted") == 0) message = "parser stack overflow";
  pc->compiler->ReportError(message);
}

namespace Script {

TreeNode* ParseScript(Compiler& compiler, const std::string& text) {
  ParseContext pc;
  pc.compiler = &compiler;
  if (!ScannerStart(&pc, text.data(), text.size())) return nullptr;
  int result = vqsparse(&pc);
  ScannerStop(&pc);
  if (result != 0) {
    delete pc.root;
    return nullptr;
  }
  return pc.root;
}

}  // namespace Script
