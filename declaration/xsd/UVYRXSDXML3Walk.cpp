// The generation walk: turns the model into the declaration's elements, asking the host for each
// occurrence's condition and value through the node's callbacks.
#include "declaration/xsd/UVYRXSDXML3.h"

#include "declaration/xsd/UCheckUniqueVal.h"
#include "lib/foundation/XmlHandles.h"
#include "platform/Error.h"

#include <algorithm>


namespace {

// The colon stays part of the result, so it can be put straight before a name: "xs:string" gives
// "xs:", while "string" gives an empty text.
QString prefixPart(const QString& s)
{
    qsizetype c = s.indexOf(QLatin1Char(':'));
    return c < 0 ? QString() : s.left(c + 1);
}

QString nsPrefix(const QString& ns)
{
    // An empty namespace must stay empty, or names built from it would begin with a lone colon.
    return ns.isEmpty() ? QString() : ns + QLatin1Char(':');
}

// Leaves the current path and the path stack as they were before a titled node, also on failure.
struct PathRestore {
    bool titled;
    ~PathRestore()
    {
        // An untitled node works under the path its parent set, so it has nothing to put back.
        if (!titled)
            return;
        TXSDUnitState& u = XSDUnit();
        if (!u.PathStack.isEmpty())
            u.PathStack.removeLast();
        u.CurrentPath = u.PathStack.isEmpty() ? QString() : u.PathStack.last();
    }
};

// The error line of a value holding a character that XML 1.0 does not allow; such a value is never written.
QString charNotAllowedLine(const QString& name, int pass, int code)
{
    return QStringLiteral("Nazwa: %1, Nr Wywołania: %2 Komunikat: Wartość zawiera znak niedozwolony w dokumencie "
                          "XML (%3).")
        .arg(name, QString::number(pass), xmlh::charName(code));
}

QString messageOf(const std::exception& e)
{
    // An AppError carries its text as a QString, which is taken as it is; the what() of other
    // exceptions is read as UTF-8.
    if (auto* app = dynamic_cast<const AppError*>(&e))
        return app->message();
    return QString::fromUtf8(e.what());
}

} // namespace

QByteArray XmlOfNode(xmlNodePtr node)
{
    return xmlh::serialize(node);
}

// In versions 1 and 2 the node's own namespace decides and the given prefix is ignored. Otherwise
// a prefix inside Ref2() wins over the given one: given "a:" and a reference "b:Item" the result
// is "b:", but a reference "Item" keeps "a:". The node's namespace is a last resort, used from
// version 4 on when there is no reference, nothing was given and the owner has no target namespace
// name.
QString TXSDClass::OwnPrefix(const QString& given) const
{
    if (FVersion == 1 || FVersion == 2)
        return nsPrefix(FPrzestrzenNazw);
    QString prefix = given;
    QString r = Ref2();
    if (!r.isEmpty()) {
        QString p = prefixPart(r);
        if (!p.isEmpty())
            prefix = p;
    } else if (FVersion >= 4 && prefix.isEmpty() && FOwner && FOwner->FTargetSpaceName.isEmpty()
               && !FPrzestrzenNazw.isEmpty()) {
        prefix = nsPrefix(FPrzestrzenNazw);
    }
    return prefix;
}

// Finds the prefix handed down to the children, first from the type name, then from the reference.
// The fallback to the node's namespace depends on the version: versions 0 and 3 use it only when
// the node itself has a prefix, the later ones only when it has none. In that second case it even
// replaces a prefix already found if the owner's target namespace name is empty.
QString TXSDClass::ChildrenPrefix(const QString& own) const
{
    if (FVersion == 1 || FVersion == 2)
        return nsPrefix(FPrzestrzenNazw);
    QString p = prefixPart(FXSDType);
    if (p.isEmpty())
        p = prefixPart(Ref2());
    if (FVersion == 0 || FVersion == 3) {
        if (p.isEmpty() && !own.isEmpty())
            p = nsPrefix(FPrzestrzenNazw);
        return p;
    }
    if (own.isEmpty()) {
        if (p.isEmpty() && !FPrzestrzenNazw.isEmpty())
            p = nsPrefix(FPrzestrzenNazw);
        else if (FOwner && FOwner->FTargetSpaceName.isEmpty() && !FPrzestrzenNazw.isEmpty())
            p = nsPrefix(FPrzestrzenNazw);
    }
    return p;
}

namespace {
// Two QStrings that share one buffer are equal without looking at their characters, which is cheap
// for paths handed down unchanged; other pairs are compared in full.
bool sameText(const QString& a, const QString& b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}
} // namespace

// Works out once what ReturnXML needs for a node: its prefix, path and the mapped expressions. The
// stored plan is reused only while the walk number, both map versions, the given prefix and the
// parent path are the same, so a new input to these lookups must be added to this test too, or
// stale expressions would be used.
std::shared_ptr<const TXSDClass::WalkPlan> TXSDClass::PlanFor(const QString& given, const QString& parentPath)
{
    const TXSDUnitState& u = XSDUnit();
    if (const WalkPlan* p = FWalkPlan.get(); p && p->Walk == u.WalkNumber && p->ValueMapVersion == u.ValueMap.Version()
        && p->ConditionMapVersion == u.ConditionMap.Version() && sameText(p->GivenPrefix, given)
        && sameText(p->ParentPath, parentPath))
        return FWalkPlan;
    // A new plan object: a walk still inside the node (a node met again deeper down) keeps the old one.
    auto p = std::make_shared<WalkPlan>();
    p->Walk = u.WalkNumber;
    p->ValueMapVersion = u.ValueMap.Version();
    p->ConditionMapVersion = u.ConditionMap.Version();
    p->GivenPrefix = given;
    p->ParentPath = parentPath;
    p->Prefix = OwnPrefix(given);
    if (FTitle.isEmpty())
        p->Path = parentPath;
    else
        p->Path = parentPath.isEmpty() ? p->Prefix + FTitle
                                       : UsunPrefixy(parentPath) + QLatin1Char('.') + p->Prefix + FTitle;
    p->ChildPrefix = ChildrenPrefix(p->Prefix);
    p->QualifiedName = (p->Prefix + FTitle).toUtf8();
    if (!FTitle.isEmpty()) {
        p->HasValue = GetValueByNodeName(p->Path, p->Expression);
        p->HasCondition = GetConditionByNodeName(p->Path, p->Condition);
        // One entry is stored for each attribute, also for one without an expression, because
        // WriteAttributes reads this list and FAttributeList by the same index.
        for (const auto& entry : FAttributeList) {
            QString expression;
            const bool has = GetValueByNodeName(p->Path + QLatin1Char('.') + entry.second->FName, expression);
            p->AttributeExpressions.emplace_back(has, expression);
        }
    }
    FWalkPlan = p;
    return p;
}

// Builds a lookup path for a node without a title by going down through first children. Names of
// untitled ones are appended on the way, and the first title found ends the descent, as does a
// node without children. UsunPrefixy is applied to the text so far before each further step is
// added.
QString TXSDClass::NameTitlePath(const TXSDClass* node, const QString& prefix) const
{
    QString text = UsunPrefixy(XSDUnit().CurrentPath) + QLatin1Char('.') + prefix + node->Name();
    const TXSDClass* cur = node;
    while (cur->ChildCount() > 0) {
        const TXSDClass* first = cur->GetChild(0);
        if (first->FTitle.isEmpty()) {
            text = UsunPrefixy(text) + QLatin1Char('.') + prefix + first->Name();
            cur = first;
        } else {
            text = UsunPrefixy(text) + QLatin1Char('.') + prefix + first->FTitle;
            break;
        }
    }
    return text;
}

// Returns whether a condition is mapped to the path, not what the answer was. The answer goes to
// use, which stays untouched when nothing is mapped, so callers set their default beforehand. A
// mapped condition without a handler counts as true.
bool TXSDClass::AskCondition(TXSDClass* sender, const QString& path, int g, bool& use)
{
    QString condition;
    if (!GetConditionByNodeName(path, condition))
        return false;
    bool answer = true;
    if (sender->FOnGetCondition)
        sender->FOnGetCondition(sender, condition, g, answer);
    use = answer;
    return true;
}

// Sets FChoiceUse on the alternatives, which ReturnXML reads when it walks the children. The first
// alternative whose condition holds wins, and the later ones are switched off without being asked:
// with the answers no, yes, yes, the flags become false, true, false. An alternative met before
// the winner that has no mapped condition keeps the flag it had.
void TXSDClass::ChooseAlternative(const QString& prefix, int g)
{
    const TXSDUnitState& u = XSDUnit();
    const QString base = UsunPrefixy(u.CurrentPath + QLatin1Char('.') + Name());
    bool chosen = false;
    QString previous;
    for (const auto& entry : FChildList) {
        TXSDClass* c = entry.second;
        QString path;
        if (!c->FTitle.isEmpty()) {
            path = base + QLatin1Char('.') + prefix + c->FTitle;
        } else if (c->FIsSequencePackage) {
            // A sequence without children has no name of its own to look up, so it is asked under
            // the path of the alternative before it.
            if (c->ChildCount() == 0)
                path = previous;
            else if (!c->GetChild(0)->FTitle.isEmpty())
                path = base + QLatin1Char('.') + prefix + c->GetChild(0)->FTitle;
            else if (FVersion < 4 || (FOwner && FOwner->ObjectNameVersion() > 0))
                path = base + QLatin1Char('.') + c->Name();
            else
                path = NameTitlePath(c, prefix);
        } else {
            path = base + QLatin1Char('.') + prefix + c->Name();
        }
        previous = path;
        if (chosen) {
            c->FChoiceUse = false;
            continue;
        }
        bool use = false;
        if (AskCondition(c, path, g, use)) {
            c->FChoiceUse = use;
            chosen = use;
        }
    }
}

// Decides whether an untitled package is walked in this pass. Only one with FMinOccurs 0 can be
// left out; the host is then asked under a path whose form depends on the kind of package and on
// its first child. Without children in a sequence or choice, or without a mapped condition, the
// answer is true.
bool TXSDClass::PackageUse(const QString& prefix, int g)
{
    if (FMinOccurs != 0)
        return true;
    const TXSDUnitState& u = XSDUnit();
    const QString cur = UsunPrefixy(u.CurrentPath);
    QString path;
    if (FIsSequencePackage) {
        if (ChildCount() > 0) {
            const TXSDClass* first = GetChild(0);
            if (!first->FTitle.isEmpty())
                path = UsunPrefixy(u.CurrentPath + QLatin1Char('.') + Name()) + QLatin1Char('.') + prefix + first->FTitle;
            else
                path = NameTitlePath(this, prefix);
        }
    } else if (FIsChoicePackage) {
        if (ChildCount() > 0) {
            const TXSDClass* first = GetChild(0);
            if (!FOwner || FOwner->ObjectNameVersion() < 1) {
                if (!first->FTitle.isEmpty())
                    path = cur + QStringLiteral(".MinOccchoice.") + prefix + first->FTitle;
                else
                    path = cur + QLatin1Char('.') + prefix + first->Name();
            } else {
                path = cur + QStringLiteral(".MinOccchoice.") + Name();
            }
        }
    } else if (ChildCount() > 0) {
        const TXSDClass* first = GetChild(0);
        path = first->FTitle.isEmpty() ? cur : cur + QLatin1Char('.') + prefix + first->FTitle;
    }
    bool use = true;
    if (!path.isEmpty())
        AskCondition(this, path, g, use);
    return use;
}

void TXSDClass::WriteAttributes(xmlNodePtr node, int g, const WalkPlan& plan)
{
    for (std::size_t k = 0; k < FAttributeList.size(); ++k) {
        TXSDAttribute* a = FAttributeList[k].second;
        OleVariant V = OleVariant::Null();
        const auto& [mapped, expression] = plan.AttributeExpressions[k];
        if (mapped) {
            bool ignored = true;
            if (FOnGetValue)
                FOnGetValue(this, expression, ReturnVarType2(a->FType), g, ignored, V);
            // The fixed value steps in when the host gave none, except for an optional attribute
            // with "xmlns" in its name, which then stays out of the element. An attribute without
            // a mapped expression does not get here.
            if (V.isNull() && !(!a->FUse && a->FName.contains(QLatin1String("xmlns"))))
                V = a->FFixed;
            // XML Schema writes booleans in lower case, so "True" has to become "true".
            if (!V.isNull() && a->FType == txsdBoolean)
                V = OleVariant::Text(VarToStrInternal(nullptr, XMLFS, V).toLower());
        }
        const bool hasValue = !V.isNull() && !V.isEmpty();
        QString text = hasValue ? VarToStrInternal(nullptr, XMLFS, V) : QString();
        if (const int bad = xmlh::firstCharNotAllowed(text); bad >= 0) {
            XSDUnit().PendingErrors.append(charNotAllowedLine(XSDUnit().CurrentPath + QLatin1Char('.') + a->FName, g, bad));
            GoErrors(XSDUnit().CurrentPath + QLatin1Char('.') + a->FName, this, g);
            // Clearing the text keeps the bad character out of the document: a required attribute
            // is still written, but empty, and an optional one is dropped below.
            text.clear();
        }
        // The UTF-8 temporaries live until the call ends, which is enough because xmlNewProp
        // copies both strings.
        if (a->FUse || (hasValue && !text.isEmpty()))
            xmlNewProp(node, BAD_CAST a->FName.toUtf8().constData(), BAD_CAST text.toUtf8().constData());
    }
}

// Serialises the finished node and hands it to CheckUniqeElements as a document. A node that is
// not the root is first wrapped in a root tag made from the FGetValueName and FxmlAtr of the
// document element. Repetitions found are queued in PendingErrors before GoErrors is called.
void TXSDClass::CheckUnique(xmlNodePtr node, const QString& prefix, int pass)
{
    TXSDElement* de = FOwner ? FOwner->DocumentElement() : nullptr;
    const QByteArray decl = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    const QByteArray xml = XmlOfNode(node);
    const bool isDocumentElement = this == de || (node->doc && node == xmlDocGetRootElement(node->doc));
    QByteArray document;
    if (isDocumentElement) {
        document = xml.startsWith("<?xml") ? xml : decl + xml;
    } else {
        if (!xml.contains("<?xml"))
            document = decl;
        QByteArray root = de ? de->FGetValueName.toUtf8() : QByteArray();
        QByteArray attrs = de ? de->FxmlAtr.toUtf8() : QByteArray();
        document += '<' + root + (attrs.isEmpty() ? QByteArray() : ' ' + attrs) + '>' + xml + "</" + root + '>';
    }
    QString errors;
    const QString ns = FOwner ? FOwner->FAtrybutySchemy.GetnsList() : QString();
    if (!CheckUniqeElements(*FUniqueList, ns, document, isDocumentElement, errors)) {
        XSDUnit().PendingErrors.append(QStringLiteral("Komunikat: Wystąpiło niedozwolone powtórzenie danych: \r\n") + errors);
        GoErrors(prefix + FTitle, this, pass);
    }
}

// Writes the occurrences of this node below ParentNode, which must belong to a document, and
// recurses into the children. A titled node creates an element for each occurrence, while an
// untitled one is only a package whose children go straight into ParentNode. Returns the node of
// the last occurrence written, or null when there was none.
xmlNodePtr TXSDClass::ReturnXML(xmlNodePtr ParentNode, int NrWywolania, const QString& Prefix)
{
    TXSDUnitState& u = XSDUnit();
    // The local pointer keeps the plan alive for the whole call: the same node met again deeper
    // down may replace FWalkPlan, and prefix is a reference into this plan.
    const std::shared_ptr<const WalkPlan> plan = PlanFor(Prefix, u.CurrentPath);
    const QString& prefix = plan->Prefix;
    const bool titled = !FTitle.isEmpty();
    if (titled)
        u.CurrentPath = plan->Path;
    if (u.PathStack.isEmpty() || u.PathStack.last() != u.CurrentPath)
        u.PathStack.append(u.CurrentPath);
    PathRestore restore{titled};

    int n;
    // The number of passes is at least 1: a minimum of 0 and a maximum of 1 give 1, a minimum of 2
    // with a maximum of -1 gives 2, and a maximum of 1 with FMaxCount 5 gives 5.
    if (FMinOccurs > FMaxOccurs)
        n = FMinOccurs;
    else if (FMaxCount >= 1 && FMaxCount > FMaxOccurs)
        n = FMaxCount;
    else
        n = FMaxOccurs;
    if (n < 1)
        n = 1;

    xmlNodePtr result = nullptr;
    for (int i = 0; i < n; ++i) {
        // FMaxCount is read again as each pass starts, since a callback may have changed it
        // meanwhile.
        if (FMaxCount > n)
            n = FMaxCount;
        // g is the occurrence number the host sees. A caller already at occurrence 2 passes 2, so
        // the first pass here asks for 2 and not 0; with -1 the passes simply count from 0.
        const int g = std::max(NrWywolania, i);
        if (FMaxCount > 0 && g >= FMaxCount)
            break;
        bool Use = true;
        if (FIsChoicePackage)
            ChooseAlternative(prefix, g);
        xmlNodePtr node = nullptr;
        if (titled) {
            if (plan->HasCondition) {
                bool answer = true;
                if (FOnGetCondition)
                    FOnGetCondition(this, plan->Condition, g, answer);
                Use = answer;
            }
            // Below a choice, the flag set by the parent's ChooseAlternative replaces the answer
            // to the node's own condition.
            if (FParentElement && FParentElement->FIsChoicePackage)
                Use = FChoiceUse;
            // Without FMaxCount the first refused occurrence ends the node. With FMaxCount 3, a
            // refused occurrence 1 is only skipped and occurrence 2 is still asked for.
            if (!Use && FMaxCount == 0)
                break;
            if (Use) {
                OleVariant V = OleVariant::Null();
                if (plan->HasValue) {
                    bool AUse = Use;
                    try {
                        if (FOnGetValue)
                            FOnGetValue(this, plan->Expression, ReturnVarType(this), g, AUse, V);
                        Use = AUse || FUseRequired;
                    } catch (const std::exception& e) {
                        u.PendingErrors.append(QStringLiteral("Komunikat: błąd odczytu wartości pola: \r\n") + messageOf(e));
                        GoErrors(prefix + FTitle, this, i);
                        Use = AUse;
                    }
                }
                // Occurrences within the minimum are written whatever the host said about the
                // value: FMinOccurs 2 forces g 0 and 1. Beyond that, an optional node without
                // children is left out when its value is null. A refused condition does not reach
                // this point.
                if (FMinOccurs == -1 || FMinOccurs >= g + 1)
                    Use = true;
                else if (Use && FMinOccurs == 0 && ChildCount() == 0)
                    Use = !V.isNull();
                if (Use) {
                    QString text;
                    ValidateElementValue(this, V, text, prefix, i);
                    if (const int bad = xmlh::firstCharNotAllowed(text); bad >= 0) {
                        u.PendingErrors.append(charNotAllowedLine(prefix + FTitle + QStringLiteral(", ") + u.CurrentPath, i, bad));
                        GoErrors(prefix + FTitle, this, i);
                        text.clear();
                    }
                    // -1 means that the caller has already made the element, so it is filled in
                    // place. Only an outside caller can pass it, because the recursion below
                    // passes numbers from 0 up.
                    if (NrWywolania == -1) {
                        node = ParentNode;
                    } else {
                        node = xmlNewDocNode(ParentNode->doc, nullptr, BAD_CAST plan->QualifiedName.constData(), nullptr);
                        xmlAddChild(ParentNode, node);
                    }
                    if (!V.isNull()) {
                        xmlh::addContent(node, text.toUtf8());
                    }
                    WriteAttributes(node, g, *plan);
                    result = node;
                }
            }
        } else {
            Use = PackageUse(prefix, g);
            node = ParentNode;
            if (Use)
                result = node;
        }

        const QString& childPrefix = plan->ChildPrefix;
        if (auto* de = dynamic_cast<TXSDElement*>(this)) {
            // Stored before the children are walked, because a child's CheckUnique may need the
            // name and attributes of the document element.
            de->FGetValueName = u.CurrentPath;
            de->SetxmlAtr(QString::fromUtf8(XmlOfNode(node)));
        }
        if (Use && node) {
            // Children inherit this node's occurrence number until one with FMaxOccurs above 0
            // resets it; from there on the following siblings get 0 as well.
            int k = g;
            for (std::size_t c = 0; c < FChildList.size(); ++c) {
                TXSDClass* child = FChildList[c].second;
                if (FIsChoicePackage && !child->FChoiceUse)
                    continue;
                if (child->FMaxOccurs > 0)
                    k = 0;
                try {
                    child->ReturnXML(node, k, childPrefix);
                } catch (...) {
                    // what the child had added stays; the walk goes on with the next child
                }
            }
        }
        // Runs after the children have been added, so that the check sees the complete occurrence.
        if (FUniqueList && !FUniqueList->empty() && node)
            CheckUnique(node, prefix, i);
    }
    return result;
}

void TXSDClass::CollectPaths(const QString& parentPath, const QString& Prefix, const TPathVisitor& visit)
{
    // the same prefixes and paths as ReturnXML, for every alternative and without asking the host
    struct Walker {
        const TPathVisitor& visit;
        void go(TXSDClass* n, const QString& parentPath, const QString& given, int depth)
        {
            // A model whose nodes contain themselves would recurse without end, so the descent
            // stops below depth 1000.
            if (depth > 1000)
                return;
            const QString prefix = n->OwnPrefix(given);
            QString path = parentPath;
            if (!n->FTitle.isEmpty()) {
                path = parentPath.isEmpty() ? prefix + n->FTitle
                                            : UsunPrefixy(parentPath) + QLatin1Char('.') + prefix + n->FTitle;
                // A null attribute tells the visitor that the path is the element's own; the calls
                // after it pass the attribute.
                visit(path, n, nullptr);
                for (const auto& a : n->FAttributeList)
                    visit(path + QLatin1Char('.') + a.second->FName, n, a.second);
            }
            const QString childPrefix = n->ChildrenPrefix(prefix);
            for (const auto& c : n->FChildList)
                go(c.second, path, childPrefix, depth + 1);
        }
    };
    Walker{visit}.go(this, parentPath, Prefix, 0);
}
