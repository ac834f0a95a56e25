create function f2(lim int) returning int as k, varchar(20);
  define k int; define v varchar(20);
  foreach c1 with hold for select a, b into k, v from t where a < lim order by a
    update t set b = v || '!' where a = k;
    return k, v with resume;
  end foreach
  let k, v = (select count(*), max(b) from t);
  return k, v;
end function