#pragma once
// The form-script engine (TVYRPasInterpreter with the sixteen text functions) behind the generator's
// script-engine interface.
#include "declaration/generator/GeneratorEngines.h"
#include "declaration/script/UVYRPasInterpreter.h"

class TPasGenScriptEngine : public TGenScriptEngine {
public:
    TPasGenScriptEngine();

    QString PasLIB() const override;
    void SetPasLIB(const QString& text) override;
    QString Pas() const override;
    void SetPas(const QString& text) override;
    TGenValue Run(const QString& functionName) override;
    QStringList& Errors() override { return FEngine.Errors; }
    void RegisterFunction(const TGenScriptFunction& function) override;
    void SetStopFlag(const std::atomic<bool>* stop) override { FEngine.SetStopFlag(stop); }
    void SetIncludeDir(const QString& dir) override { FEngine.IncludeDir = dir; }

    TVYRPasInterpreter& Interpreter() { return FEngine; }

    static TGenValue ToGen(const Variant& v);
    static Variant FromGen(const TGenValue& v);

private:
    TVYRPasInterpreter FEngine;
};

// Makes the generator create this engine for every generation.
void InstallPasGenScriptEngine();
// Installs the engine component and this script engine as the generator's engines.
void InstallGeneratorEngines();
