#pragma once

#include <juce_data_structures/juce_data_structures.h>

// One property of a model's value tree, read from the tree at every use and written through it,
// with the framework's cached-value rule for writes (only a new value, or a property still missing,
// is written). Unlike juce::CachedValue it is no listener of its own: the soundboard binds about 80
// models of 220 values each to one tree, and 18,000 listeners made every property change walk (and
// copy) all of them. The model's own listener tells its listeners of changes.
template <typename Type>
class TreeValue
{
public:
    void referTo (juce::ValueTree& tree, const juce::Identifier& property, const Type& defaultToUse)
    {
        targetTree = tree;
        targetProperty = property;
        defaultValue = defaultToUse;
    }

    Type get() const
    {
        if (const auto* value = targetTree.getPropertyPointer (targetProperty))
            return juce::VariantConverter<Type>::fromVar (*value);
        return defaultValue;
    }

    bool isUsingDefault() const { return ! targetTree.hasProperty (targetProperty); }

    void setValue (const Type& newValue, juce::UndoManager* undoManager)
    {
        if (isUsingDefault() || ! (get() == newValue))
            targetTree.setProperty (targetProperty, juce::VariantConverter<Type>::toVar (newValue), undoManager);
    }

    const juce::Identifier& getPropertyID() const noexcept { return targetProperty; }

private:
    juce::ValueTree targetTree;
    juce::Identifier targetProperty;
    Type defaultValue {};
};
